#pragma once
// The control symbol of the scanner library's test double (libBRMAPI.so under test), none of the
// library's own names. A test reaches it with dlopen on the double's path (a load of its own that
// the plug-in's load then shares) and dlsym.
//
// Commands, one per call; the answer is 0, or -1 for a command the double does not know:
//   reset                          everything back to a fresh load
//   type N                         the scanner type (GetScannerType, parameter 167 unless set)
//   param ID VALUE                 a parameter's value as KELDGetParam reads it
//   info VENDOR|PRODUCT|REVISION   the identification texts
//   serial TEXT                    the serial number text
//   result NAME CODE               NAME answers CODE (KELDSetParam:ID for one parameter id,
//                                  funcLQ400SetPrint:KIND for one kind of printer data)
//   paramstring ID TEXT            KELDGetParamString(ID) answers TEXT
//   fire EVENT [DATA]              calls the callback registered for EVENT on a thread of the
//                                  double and waits for it; 0 also when none is registered
//   debug TEXT                     the debug-text callback with TEXT, on a thread of the double
//   calls                          the calls so far, one "Name(arguments)" per line, into `out`
//   threads                        the same, each line followed by "@" and the calling thread's id
//   clear                          forgets the calls so far
//   output NAME TEXT               the texts NAME writes into its output buffers, "|"-separated
//                                  (a reader: "LINE|C1 C2 ..."; an analysis: "T1|T2|T3")
extern "C" typedef int (*BrmDouble_Control_fn)(const char* command, char* out, unsigned long size);
#define BRM_DOUBLE_CONTROL_SYMBOL "BrmDouble_Control"
