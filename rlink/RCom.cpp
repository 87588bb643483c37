#include "RCom.h"

std::unique_ptr<TRConnector> ConectorR;
