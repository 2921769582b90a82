/*
 * Holds the fixed table of translations, built on the first call, and looks entries up in it.
 */
#include "services/graphics/presenter/bible_translation.h"

const QList<BibleTranslation>& BibleTranslation::all() {
    static const QList<BibleTranslation> translations = {
        {"kjv", "King James Version", "KJV", QString::fromUtf8("1611 \u00b7 the classic")},
        {"web", "World English Bible", "WEB", "modern English"},
        {"akjv", "American King James Version", "AKJV", "KJV, modern spelling"},
        {"asv", "American Standard Version", "ASV", "1901"},
        {"bbe", "Bible in Basic English", "BBE", "simple vocabulary"},
        {"ylt", "Young's Literal Translation", "YLT", "word-for-word"},
        {"darby", "Darby Translation", "Darby", "1889"},
        {"webster", "Webster's Bible", "WBT", "1833"},
    };
    return translations;
}

// The id must match exactly, case included, so "KJV" finds nothing. The pointer leads into the
// static table: it stays valid between calls and must not be deleted.
const BibleTranslation* BibleTranslation::byId(const QString& id) {
    for (const BibleTranslation& translation : all())
        if (translation.id == id) return &translation;
    return nullptr;
}
