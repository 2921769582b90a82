#pragma once
// The presenter slide's body fitting: the font size starts at 0.10 H and drops by 0.004 H
// while the laid-out body is at least 0.62 H tall, down to a floor of 0.032 H.

#include <functional>

namespace overlay {

struct BodyFit {
  double size = 0.0;
  int layouts = 0;  // how many times the body was laid out
};

// `heightAt(size)` lays the body out at a font size and gives its height.
BodyFit fitPresenterBody(double H, const std::function<double(double size)>& heightAt);

}  // namespace overlay
