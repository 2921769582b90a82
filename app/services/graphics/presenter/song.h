// Songs: lyrics split into sections, and the arrangement that says in which order the sections
// are sung. The stored form is a JSON array of song objects, written with its members in a fixed
// order and with section numbers as JSON integers (a number with a decimal point or an exponent
// is not a section number).
#pragma once

#include "services/graphics/presenter/presenter_slide.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>

enum class SongSectionType { verse, chorus, preChorus, bridge, intro, outro, tag, other };

namespace song_section_type {
// Every type, in order.
const QList<SongSectionType>& all();
QString storedName(SongSectionType type);
// The type stored under this exact name; `other` for anything else.
SongSectionType fromStoredName(const QString& name);
// "Verse", "Pre-chorus", …: shown in English in every interface language.
QString label(SongSectionType type);
}  // namespace song_section_type

struct SongSection {
    QString id;
    SongSectionType type = SongSectionType::other;
    std::optional<qint64> number;
    QString text;

    // The type's label, then a blank and the number when there is one: "Verse 2", "Chorus".
    QString label() const;

    // Nothing when a present value has the wrong JSON type ("type" never fails).
    static std::optional<SongSection> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    friend bool operator==(const SongSection&, const SongSection&) = default;
};

struct Song {
    QString id;
    QString title;
    QString author;
    QString ccli;
    QList<SongSection> sections;
    QStringList arrangement;  // section ids in the order they are sung

    // The first section with this id, or nothing.
    const SongSection* section(const QString& sectionId) const;

    // The slides, following the arrangement: each section's non-blank lines in runs of four.
    QList<PresenterSlide> slides() const;

    // With `dropped`, a section or arrangement step that cannot be read is left out (and counted)
    // instead of failing the song.
    static std::optional<Song> fromJson(const nlohmann::ordered_json& json, int* dropped = nullptr);
    nlohmann::ordered_json toJson() const;

    // A whole document, or an empty list when any part of it cannot be read.
    static QList<Song> decodeList(const QString& text);
    // Every song of a document that can be read, leaving out those that cannot; `problem` says
    // what could not be read (empty when everything could).
    static QList<Song> decodeEach(const QString& text, QString* problem);
    // Compact JSON text of the songs.
    static QString encodeList(const QList<Song>& songs);

    friend bool operator==(const Song&, const Song&) = default;
};

using SongPtr = std::shared_ptr<Song>;
