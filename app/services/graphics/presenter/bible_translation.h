// The Bible translations the presenter offers, in the order the Bible tab lists them.
#pragma once

#include <QList>
#include <QString>

struct BibleTranslation {
    QString id;
    QString name;
    QString abbr;  // shown with every verse
    QString note;

    // The shipped file of the translation: "assets/bible/" + id + ".json".
    QString asset() const { return QStringLiteral("assets/bible/") + id + QStringLiteral(".json"); }

    // All eight; the first (the King James Version) is the default.
    static const QList<BibleTranslation>& all();
    // The translation with this id, or nothing.
    static const BibleTranslation* byId(const QString& id);
};
