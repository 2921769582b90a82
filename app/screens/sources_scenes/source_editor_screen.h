// The page that edits one studio source: a live picture with start and stop for captures and
// the media deck, its name, and the rows of its type. Every change goes to the studio library
// at once; the page follows the library and the engine without losing what is being typed or
// dragged.
#pragma once

#include "models/source_def.h"
#include "ui/kit/page_scaffold.h"
#include "ui/shell/app_services.h"
#include "hollin_bindings/hollin_records.h"

#include <QHash>
#include <QJsonValue>
#include <QStringList>
#include <memory>

class QVBoxLayout;
class SourceEditorRows;

class SourceEditorScreen : public PageScaffold {
    Q_OBJECT
public:
    SourceEditorScreen(AppServices& services, SourcePtr source, QWidget* parent = nullptr);
    ~SourceEditorScreen() override;

    const SourcePtr& source() const { return source_; }
    // Reads the device lists again (cameras; or displays and windows).
    void rescanCameras();
    void refreshWindows();
    // Follows the library and the engine: the live block when its state changed, the rows
    // rebuilt when their shape changed, otherwise their values refreshed.
    void follow();

private:
    void store(const QString& key, const QJsonValue& value, bool soon);
    void storeMany(const QJsonObject& values);
    void buildLive();
    QString liveState() const;
    void buildFields();
    QString fieldsShape() const;
    void start();
    void remove();

    // The rows of each type (source_editor_fields.cpp).
    void cameraRows(SourceEditorRows& rows);
    void screenRows(SourceEditorRows& rows);
    void overlayRows(SourceEditorRows& rows);
    void otherRows(SourceEditorRows& rows);

    AppServices& services_;
    SourcePtr source_;
    QStringList cameras_;
    QStringList displays_;
    QList<WindowInfo> windows_;
    QHash<QString, QString> texts_;  // what was typed per field, kept across rebuilds
    QWidget* live_ = nullptr;
    QVBoxLayout* liveLayout_ = nullptr;
    QString liveShown_;
    QWidget* fields_ = nullptr;
    QString fieldsShown_;
    std::unique_ptr<SourceEditorRows> rows_;
};
