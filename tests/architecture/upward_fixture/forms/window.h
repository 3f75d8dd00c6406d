#pragma once

#include "core/orbit.h"
