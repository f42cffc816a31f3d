#include "platform/wmi/fake_wmi.h"
