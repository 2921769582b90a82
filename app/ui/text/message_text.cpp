#include "ui/text/message_text.h"

#include "ui/text/strings.h"

#include <QList>
#include <QRegularExpression>
#include <algorithm>

namespace {

// A key of the table with values in it ("%1", "{n}"), as a pattern that reads a whole message.
struct ValuedKey {
    QString key;
    QRegularExpression pattern;
    QStringList holes;  // the key's places for values, in the order the pattern captures them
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
                pattern += found.captured() == QLatin1String("{n}") ? QStringLiteral(R"((-?\d+))") : QStringLiteral("(.+?)");
                valued.holes.append(found.captured());
                from = found.capturedEnd();
            }
            if (valued.holes.isEmpty()) continue;
            pattern += QRegularExpression::escape(key.mid(from)) + u'$';
            valued.pattern = QRegularExpression(pattern, QRegularExpression::DotMatchesEverythingOption);
            built.append(valued);
        }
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

}  // namespace

QString shownMessage(const QString& english) {
    if (strings::frenchTable().contains(english)) return t(english);
    for (const ValuedKey& valued : valuedKeys()) {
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
    for (const QString& prefix : prefixKeys())
        if (english.startsWith(prefix) && english.size() > prefix.size()) return t(prefix) + shownMessage(english.mid(prefix.size()));
    return english;
}
