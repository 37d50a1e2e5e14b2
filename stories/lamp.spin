@# The Lamp at Saltmarrow: a branching story of fog and lamplight, with seven endings.
@#
@# Variables: N the keeper's name (typed at the ledger), W the lamp as it stands at dusk
@# (set on the landing and in the lamp room, changed when the lamp is lit by day),
@# L the light carried down the causeway (the torch, or the green lantern from the store).
@title The Lamp at Saltmarrow
@:title
/R~
/C THE LAMP AT SALTMARROW
/C a story of fog and lamplight
/R~

 For nine nights the lighthouse on Saltmarrow Rock has shown no light.
Its keeper, Ismay Cole, has not been seen since the evening of the eleventh of October, and the Lighthouse Board, having nobody better to send, has sent you.

 This story has many paths and seven endings.
Some of them are kinder than others.
//
@:boat
 The boat is called the Wren, and she smells of tar and herring.
Tobiah Venn has said perhaps a dozen words since Marrowby quay, and most of them were about the weather.

 Now Saltmarrow rises out of the grey water ahead: a black hump of rock, a ring of white where the swell breaks, and the tower standing on top of it all like a finger raised for silence.
No light shows in the lamp room.
Gulls wheel about the gallery and do not land.

 "Tide turns in an hour," Tobiah says.  "I'll not be here when it does."

[A] "What happened to the last keeper?" -> boat_ask
[B] Say nothing, and watch the rock come nearer -> landing

@:boat_ask
 Tobiah works the tiller for a while before he answers.

 "Nothing happened to her.  That's the trouble.  Supply boat went out on the twelfth, same as always.
Door on the latch, kettle on the stove, stone cold.  Her oilskin on its hook and her boots by the door."  He spits over the side.
"You don't walk off a rock in the sea without your boots."

 "Folk in Marrowby will tell you she went down to Lowmere.  Folk in Marrowby will tell you a lot of things."
@goto landing

@:landing
/SW the lamp you lit at sundown
 He brings the Wren in against the iron ladder as if it were nothing, and you climb out onto the landing with your bag.
Ninety-one steps are cut into the rock between the landing and the tower door.
You count them without meaning to.

 The door is on the latch, as he said.
Inside, the keeper's room is small and tidy and cold: a stove, a table, a bunk, shelves of tins, and on the table a great green-bound ledger lying open.
The last entry is in a small, careful hand.
Below it someone has ruled a fresh line, with a space for the name of the next keeper.

 You find a pen.
/PN Sign your name in the ledger:
 \N, you write.
The ink looks very new beside the last keeper's.
You are the keeper of Saltmarrow Light now, for whatever that is worth.

 Below, on the landing, Tobiah sits in the Wren with his pipe, watching the tide.
Above you, the stair winds up into the dark of the tower.

[A] Read the last pages of the ledger -> ledger
[B] Climb the stair to the lamp room -> lamproom
[C] Go back down and talk to Tobiah -> tobiah

@:ledger
 The entries go back for years: wind and weather, oil burned, ships passed.
In the last weeks they change.

/U     4th October.  Fog after dark.  The bell again, out under the water
/U     where Lowmere was.  Seven strokes, very slow, as they ring for a burial.
/U     4th, later.  Put the white lamp out, showed the old green lantern from
/U     the gallery, and rang our bell once in answer.  Something came in out
/U     of the fog, under oars, and did not strike the rock.
/U     5th.  Fog.  Six strokes.  So I am not mad, or not only.  Did the same.
/U     6th.  Five.   7th.  Four.   8th.  Three.   9th.  Two.
//
/U     10th October.  One stroke.  One boat left, and she is the one that
/U     will not come to a light on a tower.  She was lost on the causeway
/U     itself, they say, with the whole village watching from the church.
/U     She will have to be walked home.
/U     11th.  Fog coming.  Whoever reads this: keep the white lamp lit, and
/U     do not ring the fog bell.  I mean to be back before the tide.
/U                                                                  I. C.

 That is all.
The rest of the book is empty.

[A] Climb the stair to the lamp room -> lamproom
[B] Go down and ask Tobiah about Lowmere -> tobiah

@:lamproom
/SW the lamp you lit at sundown
 The stair turns and turns, and then you are in the lamp room with the sky all round you.
The great lens fills the middle of it like a hive made of glass, cold and clean.
Someone polished it not long ago.

 Outside on the gallery hangs the fog bell, green bronze, the size of a bucket.
Its rope has been tied off to the rail with a strip of red cloth, knotted hard.
Beyond the rail the bay lies flat and pewter-coloured.
Far out, where the water is pale and shallow, a line of dark stones runs away from the foot of the rock into the sea, and does not come out again.

[A] Light the lamp now, while it is still day -> lightnow
[B] Untie the fog bell -> bell_day
[C] Go down and talk to Tobiah before he leaves -> tobiah

@:bell_day
 The red cloth is a scarf, you realise, worn soft with use.
The knot takes a long minute to pick loose.
The rope is cold and heavy in your hand, and for no reason that you can name, the gulls have gone quiet.

 Far below, Tobiah is looking up at you from the landing, very still.

[A] Ring the bell -> ring_day
[B] Tie it off again and see to the lamp -> lightnow

@:ring_day
 The note goes out over the water, round and enormous, and the tower hums with it under your feet.

 For a long moment nothing answers.
Then, from far out in the bay, from under the water where the dark stones go down, another bell replies: one stroke, slow and muffled, like a voice speaking through a closed door.

 When you get down to the landing, Tobiah has the mooring rope in his hands, ready to cast off.
@goto tobiah_rung

@:tobiah_rung
 "What did you do that for?" Tobiah says.
His face has gone the colour of old sailcloth.
"She tied that off.  Miss Cole.  Told me she had, and told me why, and I wish she hadn't."

 "There was a village out there once.  Lowmere, till the sea took it.  Keepers hear its bell on foggy nights.  Ring yours back at it, and you're asking them up the causeway."  He looks at the sky, and at the water.
"Tide's turning.  Come back with me.  Nobody would blame you."

[A] "Asking who up the causeway?" -> fleet
[B] Go back with him to Marrowby -> leave
[C] "I'll stay." -> tidegoes

@:tobiah
 Tobiah sits in the Wren with his pipe going, watching the water creep up the ladder one rung at a time.
"Settling in?" he says.

 You ask him about Lowmere, and he looks at you sideways.
"A village, once.  Down there."  He points the stem of his pipe at the bay.  "Two hundred years back the sea came in one winter night and never went out again.
Church, houses, the lot.  Keepers hear its bell on foggy nights.  Or say they do."

 "She was always on about it.  Miss Cole.  Names and dates.  What the Lowmere boats were called."  He knocks out his pipe on the gunwale.
"Tide's turning.  You can come back with me, and no shame in it."

[A] "What about the Lowmere boats?" -> fleet
[B] Go back with him to Marrowby -> leave
[C] "I'll stay." -> tidegoes

@:fleet
 "Seven boats," Tobiah says.  "Went out after herring one November, and a storm came down on them, and not one came home.
The women kept a green lantern burning on the church tower every night that winter.  That's what Lowmere did when boats were out: green on the tower, and you'd not take it down till every boat was in."

 "Then the sea took the village as well."  He unties the rope.
"There's an old green lantern in the store under your stair.  Keepers have kept it since I was a boy, and not one of them could tell you why.  Last chance, now."

[A] Go back with him to Marrowby -> leave
[B] Stay on the rock -> tidegoes

@:lightnow
/SW the lamp you lit this afternoon
 You fill the reservoir, trim the wick, and light it with a match from the tin by the door.
The flame catches, steadies, climbs.
Then you wind the clockwork, and the great lens begins to turn with a sound like slow breathing, and the beam goes walking out across the water in broad daylight, looking for ships that are not there.

 It is foolish to feel so much better for it, but you do.

 Down on the landing, Tobiah gives two short blasts on his horn.
The tide is turning.

[A] Hurry down to the landing before he goes -> tobiah
[B] Wave him off from the gallery -> tidegoes

@:leave
 The Wren pulls away from the ladder, and the rock begins to slide backwards into the grey.
Halfway across the bay, something makes you turn your head.

 Out under the water, a bell strikes once.
Tobiah hears it too.
He keeps his eyes on Marrowby and says, very quietly, "Don't look back.  That's all.  Don't look back."

[A] Keep your eyes on the shore -> mainland
[B] Look back -> lookback

@:mainland
 You keep your eyes on the shore.

 That night you sleep above the harbour inn at Marrowby, and in the morning you take the first coach inland, and you do not come back.
Years later, in a newspaper somebody has left on a train, you read a few lines about a lighthouse on a rock that went dark for ten nights and then was lit again, though the boatman who went out to it swore there was nobody there to light it.

 What you remember, for the rest of your life, is that you kept your eyes on the shore; and that all the way across the bay, the bell under the water kept time with the slap of the waves on the hull.

/C ~ The Far Shore ~
/E

@:lookback
 You look back.

 The tower stands black on its rock against a sky the colour of a bruise, and there is a light on the gallery.
Not the great lamp: something small and green, swinging slowly from side to side, the way a person swings a lantern to call a boat in.

 "Turn back," you say.
Tobiah swears for the length of a long breath, and then he turns back.
He puts you on the ladder without a word and is gone before you reach the top of the steps.

 When you come out onto the gallery there is nobody there, and no green light.
@goto tidegoes

@:tidegoes
/SL your pocket torch
 The Wren's sail dwindles into the evening until it is only a fleck, and then not even that.
You are alone on Saltmarrow.

 The sun goes down red behind Marrowby, and with it comes the fog.
It rolls in from the open sea like a second tide, white and silent and unhurried, and it swallows the bay, and the line of stones, and at last the foot of the rock itself, until the tower stands in a world made of nothing.
It is very cold.

[A] Climb to the lamp room -> dusk
[B] Search the storeroom under the stair first -> store

@:store
/SL the green lantern
 The storeroom smells of paraffin and old rope.
There are cans of oil, coils of line, oilskins on hooks, a box of candles, spare wicks.
On a shelf by itself, as if it had been put there to be found, stands a ship's lantern with panes of deep green glass.

 It is old: the brass of the handle is worn thin by a great many hands.
But it has been cleaned, and when you tilt it, oil moves inside.
Someone filled it not long ago.

 Under the lantern lies a chart of the bay, folded small.

[A] Unfold the chart -> chart
[B] Take the green lantern up to the lamp room -> dusk_l

@:chart
 It is an old chart, drawn and coloured by hand, and it shows the bay as it was before the sea came in.
Where the water is now there are fields, a harbour wall, a huddle of streets, and a church with a square tower.
The causeway runs from the foot of Saltmarrow straight to the church door.

 In the margin, in fresh pencil, someone has written seven names:
/U     Provident.  Sea Lark.  Two Brothers.  Mary Dane.
/U     Honest John.  Morning Star.  Grace Annet.

 The first six have been crossed out, neatly, one line each.
Beside the seventh, in the same careful hand: She will not come to the tower.  Take the light to her.

[A] Take the lantern up to the lamp room -> dusk_l
[B] Take the lantern down to the causeway, now -> causeway_l

@:dusk
 By the time you reach the lamp room the fog has closed over the glass, white and blind.
In the middle of the room \W turns steadily, and its beam goes out into the fog and is swallowed a few yards from the gallery.

 You sit by the lens with the ledger on your knees and the stove ticking far below, and you wait.

 Near midnight, the bell begins.
It comes up from under the water, out where the stones go down: one stroke, then a long silence, then one stroke again.
It does not stop.

[A] Keep watch by the lamp -> watch
[B] Take your torch and go down to the causeway -> causeway
[C] Answer it with the fog bell -> ringnight

@:dusk_l
 You climb with the green lantern knocking softly against your knee.
By the time you reach the lamp room the fog has closed over the glass, white and blind.
In the middle of the room \W turns steadily, and its beam goes out into the fog and is swallowed a few yards from the gallery.

 Near midnight, the bell begins: out under the water where the stones go down, one stroke, a long silence, and one stroke again.
It does not stop.

 The green lantern stands at your feet.
Each time the beam goes past, its glass catches the light and glows.

[A] Keep the white lamp burning and wait for morning -> keeper_night
[B] Put out the white lamp, and show the green lantern from the gallery -> green
[C] Carry the green lantern down the causeway -> causeway_l

@:watch
 You keep watch.
The lens turns, the beam goes round, the bell tolls under the sea.
Some time after one in the morning you realise that the bell has stopped.

 In its place, from the foot of the tower, comes a knocking.
Three knocks, patient and soft, on the door at the bottom of the stair.
Then nothing.
Then three knocks again.

[A] Go down and open the door -> door
[B] Stay by the lamp and let it knock -> keeper_night

@:keeper_night
 The night wears on, and nothing comes up the stair.

 Then the fog begins to press against the windows of the lamp room, and in the fog there are shapes, the way there are shapes in clouds: a shoulder, a cap, a face turned up to the light.
The flame gutters, as if a door had opened somewhere below.
It sinks to a blue bead on the wick.

[A] Trim the wick and fight to keep it burning -> trim
[B] Let it go out -> dark

@:trim
 You trim the wick, and shield the flame with your hands, and talk to it the way you would talk to a frightened animal, and slowly it comes back.
You do not leave it again that night, not for a moment.
@goto dawn

@:dawn
 Towards dawn the fog thins, and lifts, and is gone, and the sun comes up on an empty, ordinary sea.
There is no sound at all but the gulls.

 When you go down, there is a small puddle of sea-water on the bottom step outside the door, and nothing else.
//
 Tobiah comes out with the supply boat a week later, and looks at you for a long time, and does not ask.

 You stay.
You stay that winter and the next, and in the end for thirty years, and Saltmarrow Light never once goes dark while you keep it.
Ismay Cole is never found.
On foggy nights the bell under the bay strikes once, slowly, all night long, and you sit by the lamp and keep it burning, and tell yourself that this is what she asked of you.

 Some nights you almost believe it.

/C ~ The Keeper of Saltmarrow ~
/E

@:door
 You go down the long stair with your heart knocking louder than the door.
When you open it, the fog stands in the doorway like a wall, and in the fog there is a child.

 She is a girl of nine or ten, in a dress that was old-fashioned two hundred years ago, barefoot on the wet stone.
Her hair is plastered flat to her head, and water runs from her hem in a steady trickle that does not stop.
She looks up at you with great patience.

 "Please," she says.  "Are they home yet?"

[A] "Not yet." -> notyet
[B] "Yes.  They're all home." -> lie
[C] "Who are you?" -> child

@:child
 "Nell," she says.  "Nell Annet.  My father's the Grace Annet.  She's the last one out."  She says it as though it explains everything, and perhaps it does.

 "The lady went down to fetch him in.  She went to the church with her lamp, to wait for him, but he won't come to a white light.
Nobody would.  White's what they show on the rocks.  So now she has to wait there till he comes."

 She holds out a small wet hand.
"Will you come?"

[A] Take her hand and go with her -> causeway
[B] "Not tonight."  Close the door gently -> notyet

@:notyet
 The girl nods, as if she had expected nothing else.
"That's what they always say," she says, without any bitterness at all, and she turns and goes down the steps into the fog, and the fog closes behind her.
A moment later, out under the bay, the bell begins again.

 You climb back up to the lamp and sit by it, and you do not sleep.
@goto dawn

@:lie
 "Yes," you say.  "They're all home.  Every one."

 The girl looks at you for a long moment.
Then she looks past you, up the stair towards the light; and then out into the fog, where there is nothing; and you watch her understand.

 "Then where is he?" she says.

 The fog comes in through the open door like water into a holed boat.
It fills the room, and it is full of people.
@goto dark

@:ringnight
 You take the bell rope in both hands, and ring.

 The note rolls out into the fog, and the fog gives it back.
Under the bay, the other bell stops in the middle of a stroke.

 Then, one by one, you hear them: footsteps on the causeway stones.
Slow, wet, unhurried.
Dozens of them.
They come up out of the sea, and up the ninety-one steps, and stop outside the door of the tower.

[A] Run down and bar the door -> barred
[B] Go down and meet them -> meet

@:barred
 You run down the stair and drop the bar across the door, and stand with your back against it.

 They do not force it.
They only knock, softly, all together, the way rain knocks on a roof, and they say in many voices, never louder than a murmur: "Are they home?  Are they home yet?"  You press your hands over your ears.
It does not help.

 Far above you, unwatched, the lamp begins to gutter.
@goto dark

@:meet
 You take your torch and go down, and open the door.

 They stand on the steps below you, all the way down into the fog: men and women and children in the clothes of another century, with the sea running out of their sleeves.
None of them comes any closer.
At the front stands an old woman with a shawl over her head, and she speaks for all of them.

 "Are they home?" she says.  "The boats.  Are they home?"

[A] "I don't know.  But I'll help you look." -> causeway
[B] "They're never coming home.  Go back to the sea." -> truth

@:truth
 The old woman does not answer.
Nobody does.
They only stand and look at you, and you see the words go into them one by one, like stones into deep water.

 Then they turn, all of them together, and go back down the steps, and into the fog, and into the sea.
The bell does not ring again that night.
//
 It never rings again.

 You keep the light on Saltmarrow for many years after that, and they are quiet years.
The fog comes and goes and brings nothing with it.
Ismay Cole is never found, and in time people in Marrowby stop asking, and then stop remembering.

 You thought it would feel like a victory, telling them the truth.
On still evenings, when the bay is flat and pewter-coloured and the line of stones runs out into it and does not come back, you are no longer sure what it felt like at all.

/C ~ The Quiet Bay ~
/E

@:dark
 The flame goes out.

 In the sudden dark you hear the lens turn once more on its clockwork, and stop.
Then the fog is in the room with you, cold as the bottom of the sea, and there are hands in it, gentle and very cold, and voices that ask and ask.

 "Are they home?  Are they home?"

 You would like to tell them.
You open your mouth to tell them, and the sea comes in.
//
 Nine days later Tobiah Venn brings the Wren in against the iron ladder, and a young man with a new bag climbs out onto the landing, and counts the ninety-one steps without meaning to.

 The door is on the latch.
The kettle is on the stove, stone cold.
Your coat hangs on its hook, and your boots stand by the door.

 On the table the ledger lies open.
Under Ismay Cole's last entry, in ink that has hardly had time to fade, is one more name, \N, and under that, a freshly ruled line, with a space for the next keeper.

/C ~ Nine Nights Dark ~
/E

@:causeway
 The tide is lower than any tide should be.
The causeway runs out from the foot of the rock into the fog, stone after wet stone, and you follow it with \L making a poor small circle of light at your feet.
Behind you the tower fades to a smudge, and then to nothing.

 The stones are slick with weed.
Then, quite suddenly, they are not stones but cobbles, and there are walls on either side of you, hung with wrack, their windows dark and full of water, and you are walking down the main street of Lowmere.
The bell is very close now, and very loud.

[A] Go on, towards the bell -> church
[B] Turn back while you still can -> turnback

@:causeway_l
 The tide is lower than any tide should be, and the causeway runs out from the foot of the rock into the fog, stone after wet stone.
You hold the green lantern high.

 The fog takes its light and changes.
It glows green all around you, soft as the inside of a wave, and in the green light you see what the fog was hiding: walls on either side, hung with wrack; windows dark and brimming; cobbles under your feet where the stones should be.
You are walking down the main street of Lowmere, and the doorways are full of faces, and every face has turned to your light.

 Ahead of you, the bell tolls once, and falls silent.

[A] Go on, to the church -> church_l
[B] Turn back while you still can -> turnback

@:turnback
 You turn and go back the way you came, fast, and then faster, with \L swinging in your hand.
The cobbles become stones again.
Water is running between them now, and then over them, ankle deep, knee deep, cold enough to stop your heart.
The tide has turned.

 You reach the iron ladder with the sea at your waist, and haul yourself up, and lie on the landing gasping; and when you look back there is nothing behind you but fog and water.
You climb the stair to the lamp.
@goto keeper_night

@:church
 The church of Lowmere stands at the end of the street with its doors wide open and the sea lying quiet in its aisle.
The people of the village sit in the pews, in water to their waists, their faces turned to the west window, where there is nothing to see but fog.
They are waiting.
They have been waiting for two hundred years.

 High in the tower a white light burns.
You climb the spiral stair with the bell thundering over your head, and at the top, beside a keeper's hand-lamp, sits a woman in a grey jersey, barefoot, her hair full of fog.
She looks at your light, and then at your face.

 "\N," she says.  "You signed the book.  Good.  I'm Ismay Cole."
//
 "He won't come in," she says.  "The Grace Annet.
The others came in to the green light, one by one, but he was lost right here on the causeway, with the whole village watching, and he'll not come to a light on a tower again.
So I brought him a light down here, and it was the wrong colour, and now I can't leave till he's home.  That's the bargain.  Somebody has to keep the watch."

 She looks at your pocket torch, and shakes her head.

[A] "Tell me what to do." -> how
[B] Take her by the hand and run -> pull
[C] "Then I'll keep the watch.  Go home." -> stay

@:how
 "The green lantern," she says.  "In the store, under the stair.  I meant to bring it, and I brought my own lamp instead, fool that I am, in the dark, in a hurry.
Fetch it.  Hang it here in the tower, and he'll come home, and so will I."

 Far off, you hear water moving: the sound of a tide making up its mind.
"Be quick," she says.  "The sea won't wait for you twice."

[A] Run back for the green lantern -> fetch
[B] "There isn't time.  I'll stay, and you go." -> stay

@:fetch
/SL the green lantern
 You run.
The cobbles turn back into stones under your feet, and the sea is coming in over them, ankle deep and then knee deep.
You reach the ladder, and the ninety-one steps, and the storeroom, and there on its shelf stands a ship's lantern with panes of deep green glass, its brass handle worn thin, oil moving inside it.

 You light it with shaking hands, and go back down into the sea.

 The green light goes out ahead of you over the water, and the water is full of it, and the causeway shows through it like a path through a field.
The sea is at your waist by the time the church door looms out of the fog.
@goto return_l

@:return_l
 The water in the church is up to the shoulders of the people in the pews, and not one of them has moved.
You climb the tower with the lantern held high, and it turns the whole stair green.

 Ismay is waiting at the top.
When she sees what you are carrying she puts both hands over her mouth.
"You came back," she says.  "Nobody ever comes back."

[A] Hang the green lantern in the tower -> hang
[B] Take her by the hand and run for the rock -> pull

@:church_l
 The church of Lowmere stands at the end of the street with its doors wide open and the sea lying quiet in its aisle.
The people of the village sit in the pews, in water to their waists, and as you come in, with the green light spilling ahead of you across the water, they rise.

 High in the tower a small white light burns.
You climb the spiral stair, and at the top, beside a keeper's hand-lamp, sits a woman in a grey jersey, barefoot, her hair full of fog.
She sees the green lantern before she sees you.

 "\N," she says, when she can speak.  "You signed the book.  I'm Ismay Cole.  Oh, you clever, clever thing, you found it."

[A] Hang the green lantern in the tower -> hang
[B] Take her by the hand and run for the rock -> pull

@:green
 You put out the white lamp.
It feels like a crime.
The lens turns on in the dark on its clockwork, and slows, and stops, and Saltmarrow Light is dark, and every rock in the bay is hidden.

 You light the green lantern and carry it out onto the gallery, and hold it up into the fog, and swing it slowly from side to side, the way a person swings a lantern to call a boat in.

 Out under the water, the bell stops.

[A] Ring the fog bell, once -> green_ring
[B] Hold up the light, and wait -> green_wait

@:green_wait
 You wait, holding the lantern up until your arm burns.
Nothing comes.
The fog moves and settles and moves.
Once you think you hear oars, far out, going by; but the sound passes, and fades, and under the bay the bell begins again, one stroke, and one stroke.

 Whatever you are waiting for is waiting too.

[A] Ring the fog bell, once -> green_ring
[B] Take the green lantern down the causeway -> causeway_l
[C] Give it up, and light the white lamp again -> keeper_night

@:green_ring
 You take the bell rope and ring, once.
The note goes out into the fog, lit green and enormous, and hangs there.

 For a long time nothing answers.
Then, far out, you hear oars: the knock of wood in a rowlock, a voice calling a name across the water.
They come nearer, and nearer, until you can almost see the boat in the whiteness below the gallery; and then they turn aside, and fade.

 She will not come to the tower.
Far down on the causeway, where the stones go into the sea, a small white light is burning, and waiting.

[A] Carry the green lantern down the causeway -> causeway_l
[B] Give it up, and light the white lamp again -> keeper_night

@:pull
 You take her hand and run, with \L swinging from the other.
She comes with you, down the tower stair and through the rising pews, and the village turns its faces after you as you go.

 Outside, the street is a river.
The cobbles go back into stones under your feet, and the stones go under the sea, and the sea is at your knees, at your waist, pulling.
Her hand is cold in yours; then colder; then it is not a hand at all but a fistful of sea-water, running out between your fingers.

 You do not remember reaching the ladder.
//
 Tobiah finds you in the morning, lying on the landing with your fist clenched so hard that it takes him a minute to open it.
There is nothing in it.

 Nobody ever finds Ismay Cole, and you never tell anyone what you saw.
You keep the light for a year, and then another keeper comes, and you go inland, a long way inland, to a town with no sea within a hundred miles.
On foggy nights you still wake with your hand closed tight, holding on to something that is not there.

/C ~ The Turning Tide ~
/E

@:stay
 "No," Ismay says.  "No, I won't let you."  But you have already taken the lamp out of her hands, and sat down on the cold stone where she sat, and turned your face to the west window like everyone else in Lowmere.

 She stands over you for a long moment.
Then she kisses the top of your head, quickly, the way you would kiss a child, and goes down the stair.
From the tower you watch her white light go out along the causeway, small and steady, until the fog takes it.
//
 It is not so bad, keeping the watch.

 The years go over Lowmere like the tides, and you hardly feel them.
The people in the pews are kind, in their slow, patient way, and Nell Annet sits by you in the tower and tells you about her father, over and over, and you never tire of hearing it.

 And every night, far away across the water, a light burns on Saltmarrow Rock.
Sometimes, on the foggiest nights, you think you see a second light beside it, a small green one, swinging slowly from side to side, calling someone home.

 One of these nights, you are sure of it, the Grace Annet will come.

/C ~ The Watch at Lowmere ~
/E

@:hang
 There is an iron hook high in the tower window, black with rust, and you know at once what it was made for.
You hang the green lantern on it.

 The light goes out over Lowmere like a breath let go.
Below you, in the church, the whole village stands up at once, and the bell falls silent in the middle of a stroke.
Then, out of the fog beyond the end of the street, come the sounds you have been waiting for without knowing it: oars, and the creak of a mast, and a man's voice calling a name.

 A child runs out of the church and down into the water, shouting.
"Father!  Father!"
//
 The Grace Annet comes home up the drowned main street of Lowmere, under oars, with her brown sail hanging slack and her crew looking up at last.
The village goes down to meet her.
Nobody hurries.
They have all the time in the world now.

 Ismay takes your arm.
"Now we go," she says, "before the sea remembers us," and you go down the stair together and out along the causeway, with the green light behind you and the tide coming in gently at your heels, and you do not look back; there is no need.

 When you reach the ladder, the fog is lifting, and the sky over Marrowby has begun to turn grey.
@goto home

@:home
 That morning, in the ledger, under Ismay's last entry and your name, you write in your best hand:

/U     21st October.  Fog cleared at dawn.  Wind light, westerly.  No bell.
/U     All boats home.

 Ismay reads it over your shoulder, and laughs, and then sits down very suddenly at the table and cries, and you make her tea on the stove, and put her boots by the fire to warm.

 The bell under the bay never rings again.
But every year on the eleventh of October, for as long as the two of you keep Saltmarrow Light, you hang a green lantern on the gallery, and let it burn all night, just in case.

/C ~ All Boats Home ~
/E
