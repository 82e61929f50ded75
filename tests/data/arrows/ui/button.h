#pragma once
// A toolkit widget that reaches up into the application: what the arrow check must refuse.
#include "app/app_delegate.h"
#include "platform/view.h"
