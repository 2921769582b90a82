// The row builders of the source editor. Each row reads the source's configuration when built
// and again at every refresh(), and writes through the editor's store function: at once for a
// tap, coalesced for a stream of edits (a slider drag, typing).
#pragma once

#include "models/source_def.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QVBoxLayout;
class QWidget;

class SourceEditorRows {
public:
    enum class Write { now, soon };
    // Stores `value` under `key` in the source's configuration.
    using Store = std::function<void(const QString& key, const QJsonValue& value, Write write)>;

    SourceEditorRows(QWidget* owner, QVBoxLayout* into, SourcePtr source, Store store);

    // Re-reads every row's value from the source.
    void refresh();

    // A muted label above a row of chips; `current` gives the selected chip's text.
    void chips(const QString& key, const QString& label, const QStringList& options,
               std::function<QString()> current, std::function<void(const QString&)> pick);
    // A label with the value text at the right above a continuous slider; the slider shows the
    // value clamped to its range.
    void slider(const QString& key, const QString& label, double min, double max, std::function<double()> value,
                std::function<QString()> valueText, std::function<void(double)> moved);
    void colorRow(const QString& key, const QString& label);
    void fileRow(const QString& key, const QString& dialogTitle, const QStringList& extensions);
    void iconRow();
    void switchRow(const QString& key, const QString& title, const QString& subtitle, bool fallback);
    // A text field for a configuration key; `texts` keeps what was typed across rebuilds.
    void textField(const QString& key, const QString& label, QHash<QString, QString>& texts, bool threeLines = false);
    // A plain line: a section label, a hint or a note.
    QWidget* note(const QString& text, const QString& role = QStringLiteral("muted"));
    // A drop-down of `entries`; `shown` gives the entry to show (none: the hint).
    void dropDown(const QString& key, const QStringList& entries, const QString& hint, std::function<std::optional<int>()> shown,
                  std::function<void(int)> chosen);
    // Adds any widget.
    void add(QWidget* widget);
    void addRefresh(std::function<void()> refresh) { refreshers_.append(std::move(refresh)); }

    QWidget* owner() const { return owner_; }
    const SourcePtr& source() const { return source_; }
    const Store& store() const { return store_; }

private:
    QWidget* owner_;
    QVBoxLayout* into_;
    SourcePtr source_;
    Store store_;
    QList<std::function<void()>> refreshers_;
};
