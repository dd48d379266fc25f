#pragma once
// Generated sides shared by the detector tests (drawn once per program) and the helpers that
// compare a detector's corners and slant with their truth.
#include "MrlIp/MrlIp.h"
#include "MrlIp/RotateImage.h"
#include "InternalImg.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"

#include <string>
#include <vector>

namespace detect2 {

// Dark-background sides by name; drawn on first use.
const MrlSynth::ScannedSide& darkSide(const std::string& name);
MrlSynth::DarkSideSpec darkSpec(const std::string& name);

tagMRLIMAGEINFO describe(const MrlSynth::ScannedSide& side, long firstLine = 0, long lines = -1);

// Largest distance from a truth corner to the nearest of the detector's corners (pixel indices,
// which name pixel centres), in pixels.
double cornerError(const MrlSynth::SideTruth& truth, const Mrl::tagPOINT corners[4]);
// Distance in degrees between the slant vector's direction and the truth's skew, both taken modulo
// a quarter turn.
double slantError(const MrlSynth::SideTruth& truth, const Mrl::tagPOINT& slant);

// Light-platen sides, each description drawn once; a white backing roller unless the description
// names another.
const mrlsynth::ScannedSide& lightSide(const mrlsynth::SideSpec& spec);
mrlsynth::SideSpec lightSpec(double skewDeg, int lampSide);
Mrl::Ip::CImg::tagIMGSET setOf(const mrlsynth::ScannedSide& side, long firstLine = 0, long lines = -1);
double cornerError(const mrlsynth::SideTruth& truth, const Mrl::tagPOINT corners[4]);
double slantError(const mrlsynth::SideTruth& truth, const Mrl::tagPOINT& slant);

} // namespace detect2
