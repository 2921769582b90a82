#include "ui/text/message_text.h"

#include "ui/text/strings.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace {

// A key of the table with values in it ("%1", "{n}"), as a pattern that reads a whole message.
struct ValuedKey {
    QString key;
    QRegularExpression pattern;
    QStringList holes;  // the key's places for values, in the order the pattern captures them
    qsizetype literal = 0;      // how much of the key is text of its own, not places
    bool opensWithValue = false;  // "%1 dropped": it could read almost any message
};

// A place for a value in a key or its French text.
const QRegularExpression& holePattern() {
    static const QRegularExpression hole(QStringLiteral(R"(%[1-9]|\{n\})"));
    return hole;
}

const QList<ValuedKey>& valuedKeys() {
    static const QList<ValuedKey> keys = [] {
        const QRegularExpression& hole = holePattern();
        QList<ValuedKey> built;
        for (auto it = strings::frenchTable().begin(); it != strings::frenchTable().end(); ++it) {
            const QString& key = it.key();
            ValuedKey valued{key, {}, {}};
            QString pattern = QStringLiteral("^");
            qsizetype from = 0;
            for (QRegularExpressionMatchIterator m = hole.globalMatch(key); m.hasNext();) {
                const QRegularExpressionMatch found = m.next();
                pattern += QRegularExpression::escape(key.mid(from, found.capturedStart() - from));
                valued.literal += found.capturedStart() - from;
                if (found.capturedStart() == 0) valued.opensWithValue = true;
                pattern += found.captured() == QLatin1String("{n}") ? QStringLiteral(R"((-?\d+))") : QStringLiteral("(.+?)");
                valued.holes.append(found.captured());
                from = found.capturedEnd();
            }
            if (valued.holes.isEmpty()) continue;
            pattern += QRegularExpression::escape(key.mid(from)) + u'$';
            valued.literal += key.size() - from;
            valued.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
            built.append(valued);
        }
        // The most specific first: the key with the most text of its own.
        std::sort(built.begin(), built.end(), [](const ValuedKey& a, const ValuedKey& b) {
            return a.literal != b.literal ? a.literal > b.literal : a.key < b.key;
        });
        return built;
    }();
    return keys;
}

// The table's prefixes that a further message follows ("Request failed: ").
const QStringList& prefixKeys() {
    static const QStringList keys = [] {
        QStringList built;
        for (auto it = strings::frenchTable().begin(); it != strings::frenchTable().end(); ++it)
            if (it.key().endsWith(QLatin1String(": ")) && !it.key().contains(u'%') && !it.key().contains(QLatin1String("{n}")))
                built.append(it.key());
        // The longest first, so that a prefix that starts another is not taken for it.
        std::sort(built.begin(), built.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return built;
    }();
    return keys;
}

// `english` read by the first valued key that opens with a value (`opensWithValue`) or not.
std::optional<QString> valuedMessage(const QString& english, bool opensWithValue) {
    for (const ValuedKey& valued : valuedKeys()) {
        if (valued.opensWithValue != opensWithValue) continue;
        const QRegularExpressionMatch match = valued.pattern.match(english);
        if (!match.hasMatch()) continue;
        // Each place of the French text takes the value its English place read, in one pass, so
        // that a value that itself looks like a place is left alone.
        const QString french = t(valued.key);
        QString shown;
        qsizetype from = 0;
        for (QRegularExpressionMatchIterator m = holePattern().globalMatch(french); m.hasNext();) {
            const QRegularExpressionMatch place = m.next();
            shown += french.mid(from, place.capturedStart() - from);
            const qsizetype at = valued.holes.indexOf(place.captured());
            shown += at >= 0 ? match.captured(int(at) + 1) : place.captured();
            from = place.capturedEnd();
        }
        return shown + french.mid(from);
    }
    return std::nullopt;
}

}  // namespace

// A key that opens with text of its own is tried before the prefixes, which are tried before a
// key that opens with a value and could read nearly anything.
QString shownMessage(const QString& english) {
    if (strings::frenchTable().contains(english)) return t(english);
    if (std::optional<QString> shown = valuedMessage(english, false)) return *shown;
    for (const QString& prefix : prefixKeys())
        if (english.startsWith(prefix) && english.size() > prefix.size()) return t(prefix) + shownMessage(english.mid(prefix.size()));
    return valuedMessage(english, true).value_or(english);
}
