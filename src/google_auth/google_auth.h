#pragma once
// Google accounts: the loopback sign-in, the token store and the accounts' calendars.
#include "google_auth/oauth.h"
#include "google_auth/sign_in.h"
#include "google_auth/token_entry.h"
#include "google_auth/token_store.h"
