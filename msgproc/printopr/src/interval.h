// The refresh interval of printopr: its spin steps.
#pragma once

// One step of the interval dialog's scroll bar: up adds 1 below 60 and 10 from
// 60 on, 1000 or more wraps to 0; down subtracts 1 up to 60 and 10 above it,
// below 0 wraps to 990.
long autpNextInterval(long value, bool up);
