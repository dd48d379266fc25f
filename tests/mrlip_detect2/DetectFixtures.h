#pragma once
// Generated sides shared by the detector tests (drawn once per program) and the helpers that
// compare a detector's corners and slant with their truth.
#include "DetectSize3.h"
#include "InternalImg.h"
#include "MrlIp/MrlIp.h"
#include "MrlIp/RotateImage.h"
#include "MrlSynth/DarkSide.h"
#include "MrlSynth/ScannedSide.h"
#include "SideEdge.h"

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

// The one-sided detector's option as the extended one-radiate detector fills it for a side whose
// shadow lies above its top edge (or below its bottom edge), the feed sensor's margins from the truth.
Mrl::Ip::CDetectSize3::tagOPTION oneSidedOption(const mrlsynth::ScannedSide& side, bool shadowTop);
// The dark-background detector's option: paper level 50, 2 mm runs, 1.5 mm side margins.
Mrl::Ip::CDetectSlantAndSize_SideEdge::tagOPTION sideEdgeOption();

} // namespace detect2
