#pragma once
// Resource numbers of varrow.exe, shared by the resource script and the code.
#define IDI_VARROW 101
