// Smoothing of freehand outlines: a chain of cubic curves fitted by least
// squares to a path's points.
#pragma once

#include "masks/BezierPath.h"

// A new path (default attributes) of a move and the fitted curves through the
// first point of every element of path. A path of 2 elements or fewer comes
// back as a copy; when no fit is found (all points alike, or more than 256
// curves needed) the result is empty and the caller decides what to keep.
// errorBound is lib2geom's, a squared distance: 2.0 allows about 1.41 units.
BezierPath curveFitPath(const BezierPath& path, float errorBound);
