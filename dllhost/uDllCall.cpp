#include "uDllCall.h"

std::unique_ptr<TDllHandler> DllHandler;
