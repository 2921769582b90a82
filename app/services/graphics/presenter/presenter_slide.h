// One presentable unit of text: what it is (a song section's label or a verse reference), its
// body (lines separated by "\n") and where it comes from (the song's title or the Bible
// translation's abbreviation).
#pragma once

#include <QString>

struct PresenterSlide {
    QString label;
    QString text;
    QString reference;

    friend bool operator==(const PresenterSlide&, const PresenterSlide&) = default;
};
