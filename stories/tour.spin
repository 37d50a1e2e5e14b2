@# A guided tour of the reader: every kind of page, and the keys that work on all of them.
@# Build with: yrnc build tour.spin
@title A guided tour of YARNSPIN
@:welcome
/R═
/C WELCOME TO YARNSPIN
/C a guided tour in a few short pages
/R═

 Hello, and welcome.
This little story shows you what the reader can do, one page at a time.
It takes about five minutes, and nothing you do here can break anything.

 When a page has more to say, the reader stops and shows a bar at the bottom of the screen.
Press the spacebar to turn the page.
//
 Good: that was a pause.
Stories can also ask you things, and the first thing this one would like to know is what to call you.

 Type your name and press Enter.
Backspace rubs out a mistake.
The reader gives every word of a name a capital letter, so you may type it all in small letters if you like.

/PN Your name:
/SC (not told yet)
/SP (not chosen yet)
/SS (none yet)
 Pleased to meet you, \N.

 From here you can look at the reader's features in any order.
Each topic takes a page or two and then brings you back to the list of topics.
@goto topics

@:topics
 Here are the topics, \N.
Press the letter of one; there is no need to press Enter.

[A] Making choices -> choices
[B] Pauses and pages -> pauses
[C] Typing an answer -> typing
[D] Going back, starting again, leaving -> keys
[E] Asking for help -> help
[F] How a page is laid out -> layout
[G] What the story remembers -> memory
[H] The end of the tour -> finish

@:choices
/SS making choices
 Most pages of a story end in choices, like the list you have just used.
Each choice begins with a letter in brackets.
Press that letter to choose it; small and capital letters both work.
Keys that are not offered are ignored, so you cannot choose by accident.

 As soon as you press a letter, the story goes on from the part you chose.
Try it now.
Where would you rather spend a long afternoon?

[A] By the sea -> sea
[B] In the mountains -> hills

@:sea
/SP the sea
 The sea it is: grey and green, restless, never the same twice.

 The story has quietly made a note of that.
Later pages can use such notes, and the last page of this tour will show you this one.
Choices are how a story branches, so two readers seldom see the same pages.

 This page has no choices at all.
It simply waits for the spacebar and then takes you back to the list.
@goto topics

@:hills
/SP the mountains
 The mountains it is: cold air, long views, and a path that always climbs.

 The story has quietly made a note of that.
Later pages can use such notes, and the last page of this tour will show you this one.
Choices are how a story branches, so two readers seldom see the same pages.

 This page has no choices at all.
It simply waits for the spacebar and then takes you back to the list.
@goto topics

@:pauses
/SS pauses and pages
 When a passage is too long for one screen, or when the writer wants a moment of suspense, the page ends in a pause.
The bar at the bottom of the screen then says PRESS SPACEBAR TO CONTINUE.
Only the spacebar turns the page; letters do nothing there.

 Let's try one.
Take a deep breath...
//
 ...and here we are, on a new page.

 A pause is a step like any choice.
Press PgUp now and the page before this one comes back; press the spacebar there to return here.
When you are ready, press A.

[A] Back to the list of topics -> topics

@:typing
/SS typing an answer
 Some stories ask for an answer in your own words.
What you type is kept just as you typed it, and the story can use it later on.
Type a word or two and press Enter.

/IC What is your favourite colour?
 Noted: your favourite colour is "\C".

 The reader has no idea what it means, of course, but the story does not mind.
A writer can ask for any answer in this way and use it anywhere in the pages that follow.
An answer can be up to 40 characters long.
@goto topics

@:keys
/SS going back, starting again, leaving
 A few keys work on every page, whatever the page is waiting for.

/U PgUp    goes back one step, to the page you saw before.
/U         Press it again and again to retrace your way to the start.
/U Home    starts the story again from its first page.
/U End     leaves the story.
/U F1      opens the help.

 Try PgUp now: it brings back the list of topics.
Choose this topic again to come back here.

[A] Tell me more about going back and leaving -> back
[B] Back to the list of topics -> topics

@:back
 Going back is always safe.
Nothing you typed is forgotten when you go back, and not even THE END is really the end: there too, PgUp takes you back to the page before it, and Home starts the story again.

 When you leave a story with End after reading more than a few pages, the reader asks whether you would like to save your place.
Press Y, and a bookmark is kept beside the story.
The next time you open it, the reader offers to carry on from where you left off.

[A] Back to the list of topics -> topics

@:help
/SS asking for help
 If you ever forget which key does what, press F1.
The bar at the top of the screen is there to remind you.

 F1 opens a small menu with two pages of help: one about the Home, End and PgUp keys, and one about the letter keys and the spacebar.
Press X in that menu and you are back on the page you left, just as it was.

 Try it now: press F1, have a look around, then press X.
When you are back here, press A.

[A] Back to the list of topics -> topics

@:layout
/SS how a page is laid out
/C This line is centred.
/R─
 The reader lays out every page for you.
It fills each line with as many words as fit and centres the whole page on the screen, so a page with little on it sits in the middle.
A line can be centred, like the one at the top, and a rule can divide a page, like the line under it.
Short lines stay short:

/U The lamp is lit, the tide is low,
/U the gulls are sleeping on the stone;
/U whichever way you choose to go,
/U you never read a page alone.
/R─
 (For writers: a line that begins with a slash and C centres its text, with R it draws a rule, and with U it starts a line of its own.)

[A] Back to the list of topics -> topics

@:memory
 A story remembers things.
Some you tell it, like your name; others it notes down by itself as you go.
Here is what this tour knows about you so far:
/R·
/U Your name:              \N
/U Sea or mountains:       \P
/U Favourite colour:       \C
/U Last topic you read:    \S
/R·
 (For writers: a backslash and a letter, such as \\N, stands for what the story has kept under that letter, and a line that begins with a slash and S keeps something without showing it.)

[A] Back to the list of topics -> topics

@:finish
/C That is the tour, \N.
/R═

 You have seen what a page can do: text, choices, pauses, typed answers, centred lines and rules, and the keys that work everywhere.

 One thing is left, and that is the end.
Every story closes with the banner below.
From there, Home starts the story again and PgUp goes back a page; any other key leaves the story.

 Then pick another story from the list, and enjoy it.
/E
