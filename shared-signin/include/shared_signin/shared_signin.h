// The shared sign-in library: everything at once.
#pragma once
#include "shared_signin/client.h"
#include "shared_signin/directory.h"
#include "shared_signin/handoff.h"
#include "shared_signin/record.h"
#include "shared_signin/settings.h"
#include "shared_signin/signout.h"
#include "shared_signin/store.h"
#include "shared_signin/text.h"
