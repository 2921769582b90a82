// How a picture fills its layer rectangle: the fit number of a studio layer, and the value the
// native compositor takes. One declaration shared by the studio model and the core bindings.
#pragma once

enum class LayerFit { stretch = 0, contain = 1, cover = 2 };
