#pragma once

// The QML scenes the script commands are tried on. Kept apart from the tests' own file because
// moc cannot read raw string literals.

#include <QString>

namespace ScriptScenes {
// Buttons ("Go" twice, counting `firstClicks` and `secondClicks`; "Stop", disabled; "Later",
// hidden; "Show more", which shows "Appeared" and a button "Appears" a moment later; "Hide
// status"), a switch "Follow", unnamed switches labelled "Launch at login" (before) and
// "Ethernet" (after), a switch "Wi-Fi" that draws two texts of its own and one that has only
// such texts ("Thunderbolt", "Current DNS: 10.0.0.1"), fields (one by
// placeholder "Password", one labelled "Name" holding "old", `edits` counting a user's edits),
// a picker labelled "Web port" (`picked`), a modal sheet ("Open sheet", "Close sheet"), a text
// "Clipped away" in a box of no height that clips, and a
// button "Far" scrolled out of view (`farClicks`), and a Return shortcut (`returns`). `asker` asks an alert on "Ask" and opens a
// file panel on "Pick file".
QString controls();
} // namespace ScriptScenes
