// The native core calls the phone-camera tests make themselves, in a unit of their own (the
// core's enumerations and the studio model's share a name).
#pragma once

#include <QString>

namespace core_native {

void start();
// A native camera source that only receives pushed pictures; negative on failure.
int createCamera(const QString& name);
void destroy(int slot);

}  // namespace core_native
