#pragma once

class QWidget;

// A page with one of every kit control, for the screenshot gallery.
QWidget* makeKitSampler();
