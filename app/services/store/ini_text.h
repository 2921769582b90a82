// The settings file's text: every key and value written the way the settings library (QSettings,
// IniFormat and the native format on Linux) writes them, so that the library reads the file as it
// always has. Keys without a "/" go under [General], the others under a section named after their
// first part; names are escaped with "%XX" and "%UXXXX", a "/" inside a section's key becomes "\",
// texts are quoted and escaped as the library does, lists are written "a, b", an empty list as
// "@Invalid()", and other values in the library's "@ByteArray(…)", "@Variant(…)" forms.
//
// [General] comes first, then the sections by name, each key by name within its section.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>

QByteArray iniText(const QHash<QString, QVariant>& values);
