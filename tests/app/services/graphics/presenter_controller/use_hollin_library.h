#pragma once
// Points the core bindings at the libhollin.so the build made (kept apart: the binding's
// enumerations and the studio model's share a name).
void useHollinLibrary();
