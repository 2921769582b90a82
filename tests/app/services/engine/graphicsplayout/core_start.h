#pragma once
// Starts the real core for a test program (kept apart: the binding's enumerations and the
// studio model's share a name, so a test reading both includes neither here).
bool startCore(int width, int height, int fps);
