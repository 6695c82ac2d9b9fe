// What the process itself needs before a run: standard streams that are
// safe to write and written as bytes, and write failures (a full disk, a
// file size limit, a closed pipe) that are reported instead of fatal.
#pragma once

// Returns false when the process cannot be made ready (no null device to
// stand in for a closed standard stream); nothing may be opened then.
bool prepareProcess();
