#pragma once

// The program's own thread pools. Qt's global pool is left to Qt itself: its paint helpers
// (image conversion and smooth scaling on the UI thread) split their work across it, so a long
// task there would hold the UI thread up. The program's background tasks run on one of these:
//
//   graphics()    the on-air drawings (lower thirds, ticker, clock, holding screen, slides):
//                 timely work, threads at normal priority;
//   background()  file and data work (PDF pages, Bible and hymnal reads, phone-camera
//                 pictures, image and logo decoding, folder scans, media duration probes,
//                 device and address lists): threads at a lower priority (nice +10), so the
//                 sender, the graphics and the UI run ahead of them whenever the machine is busy;
//   monitors()    the monitors' pictures, converted and scaled to each monitor's size;
//   animation()   the lower third's animation frames, one thread of their own: a step never
//                 waits behind a slide or the holding screen being drawn, and the thread keeps
//                 its fonts and canvas warm from one frame to the next.
//
//   QFuture<QImage> f = work::inBackground([path] { return decode(path); });
//
// A few keep workers of their own, each for a reason of its own: the media deck (one thread, so
// the native player's opens and stops run in the order given), the phone-camera link (its
// network thread and a small pool that decodes pictures within the link's memory budget), the
// media library's thumbnail cache (two threads it empties and waits for when it goes), the
// broadcast worker's thread, the preference store's writer, and the private secrets file's
// queues (serial_queue.h: one per file, its changes in the order asked, each of which may wait
// seconds for another instance's lock).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace work {

QThreadPool& graphics();
QThreadPool& background();
QThreadPool& monitors();
QThreadPool& animation();

// Waits until every pool (and Qt's global one) has no task left, at most msecs each (-1: no
// limit); true when all finished. For orderly ends and for tests.
bool waitForIdle(int msecs = -1);

// Lowers the calling thread's scheduling priority (nice +10) once; later calls do nothing.
void lowerCurrentThread();

// The studio ends (and a test program, before its application object goes): every pool (and
// Qt's global one) drops the tasks it has not started and waits until `deadline` for those that
// run; true when none is left running. A pool's threads never outlive the application then.
bool finishAtQuit(QDeadlineTimer deadline);

// Lets go of a picture the UI thread is done with. A large one is freed on the background pool:
// freeing a picture drawn on a pool thread can hand that thread's allocator arena back to the
// system, which takes milliseconds on the thread that frees it.
void release(QByteArray&& bytes);

// Runs fn() on the background pool at the lower priority.
template <typename F>
auto inBackground(F&& fn)
{
    return QtConcurrent::run(&background(), [fn = std::forward<F>(fn)]() mutable {
        lowerCurrentThread();
        return fn();
    });
}

// Runs fn() on the graphics pool.
template <typename F>
auto inGraphics(F&& fn)
{
    return QtConcurrent::run(&graphics(), std::forward<F>(fn));
}

// Runs fn() on the animation thread.
template <typename F>
auto inAnimation(F&& fn)
{
    return QtConcurrent::run(&animation(), std::forward<F>(fn));
}

} // namespace work
