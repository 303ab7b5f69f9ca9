// The millisecond tick counter of the main loop and the network clock.
#pragma once

// Milliseconds since the program started; wraps after about 49 days, so take
// differences as unsigned.
unsigned getTickCount();
