#pragma once
// The control symbol of the scripted plug-in core (MsdCorePellixPlugin.so under test), none of the
// core's own names. A test reaches it with dlopen on the core's path (a load of its own that the
// plug-in's load then shares) and dlsym.
//
// Commands, one per call; the answer is 0 (or the count asked for), -1 for an unknown command:
//   reset                        everything back to a fresh load
//   factory CODE                 CreateMsdScanPellixPlugin answers CODE and makes no object unless 0
//   powerup CODE                 powerup answers CODE
//   start CODE                   start_scan answers CODE
//   param ID VALUE               a driver parameter as msdparget reads it
//   text ID TEXT                 a text parameter (serial 290, firmware 324), written into the
//                                caller's 64 bytes without a terminator when it fills them
//   refuse ID CODE               msdparset of driver parameter ID answers CODE and keeps nothing
//   status N                     the driver's scanner status (179)
//   side SIDE DEPTH SIZE LABEL [MICR]
//                                one side of the scan: SIDE 0 front, 1 rear; DEPTH 1, 8, 24 or 16
//                                bits per pixel; SIZE bytes of LABEL repeated
//   stopside SIDE DEPTH SIZE LABEL [MICR]
//                                a side handed over when the scan is stopped, before its end
//   end CODE...                  the end messages after the sides (default one, code 1)
//   stopend CODE                 the end code of a stopped scan (default 1)
//   endless                      the sides again and again until the scan is stopped
//   interval MS                  a pause before each side (a stop ends it)
//   endpause MS                  a pause before the end messages (a stop ends it)
//   hold N                       after N sides the scan waits for "go" or a stop
//   go                           lets a held scan go on, and a gated parameter write
//   gate ID                      msdparset of ID waits for "go" (at most 10 s)
//   calls                        the calls so far, one per line, into `out`
//   clear                        forgets the calls so far
//   live                         answers the sides handed out and not yet released
//   delivered                    answers the sides handed out so far
//   running                      answers 1 while a scan thread runs
extern "C" typedef int (*ScriptedCore_Control_fn)(const char* command, char* out, unsigned long size);
#define SCRIPTED_CORE_CONTROL_SYMBOL "ScriptedCore_Control"
