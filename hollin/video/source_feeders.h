// Units that push pictures into sources from threads of their own (cameras, display and
// window capture, the media-file player) register a function that stops all of their
// feeders. Video shutdown calls every registered function before it destroys the sources,
// so no feeder pushes into a slot while it is being freed or into a slot of the next start.
//
// Registering is idempotent (the same function is kept once); call it when a unit starts
// its first feeder. The function runs on the thread that shuts the core down, with no
// video lock held; it must join the unit's threads before it returns.
#pragma once

using VideoFeederStopFn = void (*)();

// False when the table (8 entries) is full.
bool video_feeders_register(VideoFeederStopFn stopAll);
void video_feeders_stop_all();
