#pragma once
// The whole unit: events, the iCal reader, merging and the time texts.
#include "calendar_data/event.h"
#include "calendar_data/feed_check.h"
#include "calendar_data/google_reader.h"
#include "calendar_data/ical_reader.h"
#include "calendar_data/meeting_link.h"
#include "calendar_data/merging.h"
#include "calendar_data/my_addresses.h"
#include "calendar_data/source.h"
#include "calendar_data/time_texts.h"
