/*
 * Asks the engine to record and leaves its answer to a continuation, which drops the error if the
 * widget was deleted meanwhile.
 */
#include "screens/studio/record_start.h"

#include "services/engine/engine.h"
#include "ui/kit/notice.h"
#include "ui/text/message_text.h"

#include <QPointer>
#include <QWidget>

namespace studio {

void startRecordingFrom(Engine& engine, QWidget* shownOn) {
    QPointer<QWidget> self(shownOn);
    engine.startRecording().then(&engine, [self](std::optional<QString> error) {
        if (error && self) ui::showSnack(self, shownMessage(*error), true);
    });
}

}  // namespace studio
