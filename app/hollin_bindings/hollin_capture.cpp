// Cameras, displays, windows and screen capture.
#include "hollin_bindings/hollin.h"

#include "hollin_bindings/hollin_library.h"
#include "hollin_bindings/hollin_text.h"

// Every index adds exactly one entry, whatever its name, so a position in the list equals the
// core's camera index. A count of zero or less gives an empty list.
QStringList Hollin::cameras() {
    const int count = callExport<HollinExportId::qmx_camera_count>();
    QStringList names;
    for (int index = 0; index < count; ++index) {
        names.append(textFromCore(callExport<HollinExportId::qmx_camera_name>(index)));
    }
    return names;
}

bool Hollin::cameraStart(int source, int device, int width, int height, int fps) {
    return callExport<HollinExportId::qmx_camera_start>(source, device, width, height, fps) == 0;
}

void Hollin::cameraStop(int source) { callExport<HollinExportId::qmx_camera_stop>(source); }

QString Hollin::captureError() {
    return textFromCore(callExport<HollinExportId::qmx_capture_error>());
}

// Keeps the core's numbering as cameras() does: the third name belongs to display index 2.
QStringList Hollin::displays() {
    const int count = callExport<HollinExportId::qmx_display_count>();
    QStringList names;
    for (int index = 0; index < count; ++index) {
        names.append(textFromCore(callExport<HollinExportId::qmx_display_name>(index)));
    }
    return names;
}

QList<WindowInfo> Hollin::windows() {
    // The count is read once, so the loop asks for that many windows even if some open or close
    // meanwhile.
    const int count = callExport<HollinExportId::qmx_window_count>();
    QList<WindowInfo> windows;
    for (int index = 0; index < count; ++index) {
        // The title first: the core hands it out from a buffer the next call may rewrite.
        QString title = textFromCore(callExport<HollinExportId::qmx_window_title>(index));
        const qint64 handle = callExport<HollinExportId::qmx_window_handle>(index);
        // The handle was fetched in its own statement above, after the title had been copied. The
        // title can be moved because nothing uses it afterwards.
        windows.append(WindowInfo{handle, std::move(title)});
    }
    return windows;
}

bool Hollin::screenStart(int source, int mode, int display, qint64 window, int x, int y, int w, int h,
                         int fps, bool cursor) {
    // qint64 and int64_t may be different types of the same width, so the cast changes the type
    // but not the value. The answer is true only for status 0.
    return callExport<HollinExportId::qmx_screen_start>(source, mode, display, static_cast<int64_t>(window), x, y, w,
                                                h, fps, cursor ? 1 : 0) == 0;
}

void Hollin::screenStop(int source) { callExport<HollinExportId::qmx_screen_stop>(source); }
