#pragma once
// Start and stop of wxWidgets inside a host that is not a wxWidgets application (SX engine only).

// Starts wx's base, then its GUI toolkit. Without a display the toolkit cannot start: one ERROR line
// says so, drawing stays unavailable, and the start still succeeds. 1, or 0 when wx cannot start.
int cmnWxWidgetsStart();
void cmnWxWidgetsStop();
// Whether wx may draw and list fonts (toolkit started here, or the host's own wx application).
int cmnWxDrawingAvailable();
