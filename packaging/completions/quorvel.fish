# fish completion for quorvel
set -l verbs calendars accounts events join bar toggle render gallery update

function __quorvel_verb_is
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 2; and test "$tokens[2]" = $argv[1]
end

function __quorvel_sub_is
    set -l tokens (commandline -opc)
    test (count $tokens) -ge 3; and test "$tokens[2]" = $argv[1]; and test "$tokens[3]" = $argv[2]
end

function __quorvel_needs_sub
    set -l tokens (commandline -opc)
    test (count $tokens) -eq 2; and test "$tokens[2]" = $argv[1]
end

complete -c quorvel -f
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -l help -s h -d 'Print the verbs and options'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -l version -d 'Print the version text'

complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a calendars -d 'List and edit the calendars'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a accounts -d 'Google and CalDAV accounts'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a events -d "Today's and tomorrow's meetings"
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a join -d 'Open the link of the meeting the title names'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a bar -d 'The status title for a status bar'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a toggle -d "Open or close the running app's popover"
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a render -d 'Render the popover to a PNG'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a gallery -d 'Every toolkit widget in each state'
complete -c quorvel -n "not __fish_seen_subcommand_from $verbs" -a update -d 'Look for a newer version'

complete -c quorvel -n '__quorvel_needs_sub calendars' -a add -d 'Add an iCal feed by its address'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a add-google -d 'Add a calendar of a Google account'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a add-caldav -d 'Add a calendar of a CalDAV account'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a desktop -d 'List the calendars this computer has'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a add-desktop -d 'Add a calendar this computer has'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a remove -d 'Remove a calendar'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a rename -d 'Give a calendar a new name'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a enable -d 'Read a calendar again'
complete -c quorvel -n '__quorvel_needs_sub calendars' -a disable -d 'Stop reading a calendar'
complete -c quorvel -n '__quorvel_needs_sub calendars' -l json -d 'Print the stored entries as JSON'
complete -c quorvel -n '__quorvel_sub_is calendars add' -l name -r -d 'Display name'
complete -c quorvel -n '__quorvel_sub_is calendars add' -l color -r -d 'Colour as #RRGGBB'
complete -c quorvel -n '__quorvel_sub_is calendars add-google' -l name -r -d 'Display name'
complete -c quorvel -n '__quorvel_sub_is calendars add-caldav' -l name -r -d 'Display name'
complete -c quorvel -n '__quorvel_sub_is calendars add-caldav' -l color -r -d 'Colour as #RRGGBB'
complete -c quorvel -n '__quorvel_sub_is calendars desktop' -l json -d 'Print them as JSON'
complete -c quorvel -n '__quorvel_sub_is calendars add-desktop' -l name -r -d 'Display name'
complete -c quorvel -n '__quorvel_sub_is calendars add-desktop' -l color -r -d 'Colour as #RRGGBB'

complete -c quorvel -n '__quorvel_needs_sub accounts' -a sign-in -d 'Sign in with Google in the browser'
complete -c quorvel -n '__quorvel_needs_sub accounts' -a sign-out -d 'Forget a Google account'
complete -c quorvel -n '__quorvel_sub_is accounts sign-in' -l timeout -r -d 'Seconds to wait for the browser'
complete -c quorvel -n '__quorvel_needs_sub accounts' -a add-caldav -d 'Add a CalDAV account'
complete -c quorvel -n '__quorvel_sub_is accounts add-caldav' -l user -r -d 'The user name'
complete -c quorvel -n '__quorvel_sub_is accounts add-caldav' -l password-stdin -d 'Read the password from standard input'

complete -c quorvel -n '__quorvel_verb_is events' -l feed -r -d 'Read only this iCal address'
complete -c quorvel -n '__quorvel_verb_is events' -l now -r -d 'Fix the clock at this ISO 8601 instant'
complete -c quorvel -n '__quorvel_verb_is events' -l json -d 'One JSON object per line'

complete -c quorvel -n '__quorvel_verb_is join' -l next -d 'The next meeting to start'
complete -c quorvel -n '__quorvel_verb_is join' -l current -d 'The latest-started meeting in progress'
complete -c quorvel -n '__quorvel_verb_is join' -l print -d 'Print the link instead of opening it'
complete -c quorvel -n '__quorvel_verb_is join' -l feed -r -d 'Read this iCal address'
complete -c quorvel -n '__quorvel_verb_is join' -l now -r -d 'Fix the clock at this ISO 8601 instant'

complete -c quorvel -n '__quorvel_verb_is bar' -l once -d 'Print the title once and exit'
complete -c quorvel -n '__quorvel_verb_is bar' -l notify -d 'Send the meeting reminders as notifications'
complete -c quorvel -n '__quorvel_verb_is bar' -l format -x -a 'plain waybar polybar genmon i3blocks json' -d 'Output format'
complete -c quorvel -n '__quorvel_verb_is bar' -l feed -r -d 'Read this iCal address'
complete -c quorvel -n '__quorvel_verb_is bar' -l now -r -d 'Start the clock at this ISO 8601 instant'

complete -c quorvel -n '__quorvel_verb_is render' -l view -x -a 'menu settings add' -d 'The view to render'
complete -c quorvel -n '__quorvel_verb_is render' -l out -r -F -d 'The PNG to write'
complete -c quorvel -n '__quorvel_verb_is render' -l scale -x -a '1 2' -d 'Pixels per point'
complete -c quorvel -n '__quorvel_verb_is render' -l now -r -d 'Render at this ISO 8601 instant'
complete -c quorvel -n '__quorvel_verb_is render' -l feed -r -d 'Read this iCal address'
complete -c quorvel -n '__quorvel_verb_is render' -l demo -d 'Show a built-in sample day'

complete -c quorvel -n '__quorvel_verb_is gallery' -l out -r -F -d 'The PNG to write'
complete -c quorvel -n '__quorvel_verb_is gallery' -l scale -x -a '1 2' -d 'Pixels per point'
complete -c quorvel -n '__quorvel_verb_is gallery' -l window -d 'Open the gallery in a window'

complete -c quorvel -n '__quorvel_needs_sub update' -a check -d 'Whether a newer version is published'
complete -c quorvel -n '__quorvel_sub_is update check' -l json -d 'Print the update found as JSON'
