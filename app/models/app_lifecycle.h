#pragma once

// The application's lifecycle states as the services see them. The shell maps the main
// window's state onto these (minimised or hidden -> Hidden, shown again -> Resumed, focus lost
// -> Inactive); Paused and Detached are kept for completeness and treated like Hidden and
// Inactive by their readers.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };
