// Test hooks of the executable, switched on only by environment variables,
// so that a test can run the real program under a virtual screen without
// ever blocking on a box:
//
//   KSN_TEST_DIALOGS=auto   every modal box is answered with its default
//                           button (Yes/No questions: their default; others: OK);
//   KSN_TEST_DIALOGS=yes    every box is answered Yes / OK.
//       Either way the box's text is written to standard output as
//       "KSN_TEST_DIALOG: <text>" (standard error is sent to /dev/null during start-up).
//   KSN_TEST_PROBE_PIXEL=1  after the third frame the main window drew, the
//       colour at the canvas centre is written as "KSN_TEST_PIXEL r g b"; then
//       a command is queued whose run writes "KSN_TEST_PUMPED" and asks the
//       window to close, which goes through the main window's exit path.
//   KSN_TEST_SCRIPT="step;step;..."  once the program has settled (start-up
//       done, splash gone, queue empty), one step per frame: "c:N" queues
//       command N; "k:text" types the text as window-input key events ("\r"
//       for Enter); "f:path" answers the next file dialog (empty: cancel);
//       "report" writes "KSN_TEST_OBJECTS [name]{polygons}...",
//       "KSN_TEST_MORPH_UNIONS [name]...", "KSN_TEST_MANAGER [row]..." (the
//       named nodes of the Manager tab's tree), a "KSN_TEST_MESSAGE <line>" per
//       line of the message panel, "KSN_TEST_VIEWPORT0 r g b r g b"
//       (the first viewport panel's centre and a point near its lower left
//       corner), "KSN_TEST_VIEWPORT0_RECT x y w h" (that panel in window
//       pixels), "KSN_TEST_TREE_ROWS [depth:caption]..." (the tree's rows
//       in order), "KSN_TEST_CURRENT [object] [morph] [morph union]" (the
//       current object, its mesh's current morph and the project's current
//       morph union) and "KSN_TEST_REPORTED"; "quit" asks the window to close.
//       "K:mods:key" presses a shortcut: the key with the modifiers held
//       ("c" Ctrl, "a" Alt, "s" Shift), e.g. "K:c:1". "wait:ms" lets the
//       program run on (frames, idle work) for that many milliseconds before
//       the next step.
//       Pointer steps at window pixels (canvas coordinates, origin top left):
//       "p:x,y" / "m:x,y" / "r:x,y" press, drag to and release the left button,
//       "P:", "M:", "R:" the same with the right button, "h:x,y" a move with no
//       button, "d:x,y" a double click, "w:x,y,n" n wheel notches; "warp:x,y"
//       moves the X pointer there (what a drag's mouse-point sampler reads),
//       sending no event; "px:x,y" writes "KSN_TEST_PIXEL_AT x y r g b".
//       "node:NAME" writes "KSN_TEST_NODE NAME x y w h visible" per widget of
//       that name (or "KSN_TEST_NODE NAME none"); "tool" writes
//       "KSN_TEST_TOOL <current tool's name>"; "modebar" writes the mode bar
//       ("KSN_TEST_MODEBAR x y w h tab"), the tool lists it draws from
//       ("KSN_TEST_TOOLLIST <list>: a|b|..."), its tool buttons
//       ("KSN_TEST_MODEBUTTON x y w h pressed <tool>"), its other widgets
//       ("KSN_TEST_MODENODE x y w h <name>") and the tool the tool window's
//       box shows ("KSN_TEST_TOOLPANEL <tool>").
//       "v:N=value" sets interface variable N; "key:c" sends the character c
//       to the canvas as a key press; "state" writes "KSN_TEST_STATE
//       wheel-locked 0|1 frame <animation frame the mesh layer sees>";
//       "tiling" writes "KSN_TEST_TILING style S centre x y z width w height
//       h repeat r rotation m0 .. m15", the project's brush tiling state.
//       "click:NAME" / "dclick:NAME" click or double-click the centre of the
//       first shown widget of that name, found when the step runs (spaces
//       around the widget's name do not count), "click:NAME@dx,dy" the pixel
//       (dx, dy) from its top left corner; each writes "KSN_TEST_CLICK NAME
//       x y" (or "KSN_TEST_CLICK NAME none"); "meshes" writes
//       "KSN_TEST_MESHES name vertices polygons" per object with a mesh;
//       "usetool:NAME" raises what the mode-bar button of the tool named
//       NAME raises (or writes "KSN_TEST_TOOL_MISSING NAME"); "mesh" writes
//       "KSN_TEST_MESH undo redo positions normals": the steps on the undo
//       and redo lists and checksums of the current mesh's resolved
//       positions and normals.
//       "vp:fx,fy" / "vm:fx,fy" / "vr:fx,fy" press, drag to and release the
//       left button at (fx, fy) of the first viewport panel in its
//       normalised coordinates (-1..1, y up). The report also writes
//       "KSN_TEST_FINGERPRINT name vertices polygons hash" per object with a
//       mesh (a bit-exact hash of positions, texture vertices, corners,
//       weights and hidden and locked flags).
//       "selecty:Y" selects the current object's vertices above Y (weight 1,
//       the rest 0); "modelprint" writes "KSN_TEST_MODELPRINT <hash>
//       <vertices> <polygons>", an exact hash of the current object's mesh.
//       "touchup" writes "KSN_TEST_TOUCHUP sampler 0|1 worker 0|1 bracket 0|1
//       focus 0|1 points N undo N" (the touch-up stroke's threads, the paint
//       bracket, the tool focus, the current brush's points, the undo steps);
//       "pathmode:N" sets the current touch-up brush's path mode; "key:\r"
//       sends Enter to the canvas.
//       "colour:r,g,b" answers the next colour dialog with those bytes
//       (written as "KSN_TEST_COLOUR_DIALOG -> r g b"; none queued: cancelled);
//       "swatch" writes "KSN_TEST_SWATCH x y w h visible", the primary colour
//       swatch, and "KSN_TEST_SECONDARY_SWATCH x y w h visible"; "mapsum"
//       writes "KSN_TEST_MAP w h checksum" per map of the current object; "mapselect" makes the first of them the Maps tab's
//       selection, as a click on its row does.
//       "hooks" writes "KSN_TEST_HOOK <name> 0|1" per entry of the hooks
//       start-up and the project register with the lower layers, then
//       "KSN_TEST_PAINT_DEPTH_BUFFER w h" and "KSN_TEST_INTERACTIVE_MOTION 0|1".
//       "cpu" writes "KSN_TEST_CPU
//       <seconds>", the processor time the process has used; "sleep:ms" asks
//       for no frames for that long, leaving the program at rest.
//       "touchuptype:N" sets the current touch-up modeller's operation type;
//       "touchupmodel" writes "KSN_TEST_TOUCHUPMODEL down V focus 0|1 undo N"
//       (its pressed vertex, the tool focus, the undo steps); "key:\e" sends
//       Escape to the canvas.
//       The boxes and file dialogs take the mouse capture as a real modal
//       dialog does (the window that held it hears of the loss).
//       Every file dialog is written as "KSN_TEST_FILE_DIALOG: save|open -> <answer>".
//       "toolbutton:NAME" clicks the centre of the mode bar's button for the
//       tool named NAME (writes "KSN_TEST_CLICK NAME x y", or "... none");
//       "widget:NAME" writes "KSN_TEST_WIDGET NAME visible enabled checked"
//       per widget of that name (or "KSN_TEST_WIDGET NAME none").
//       Programs started and web pages opened are written out, not run
//       ("KSN_TEST_LAUNCH: ...", "KSN_TEST_WEB_PAGE: ...").
//       "idleevents:0" withholds the toolkit's idle events from the program
//       (as a loop kept busy by paints does), "idleevents:1" lets them through.
#pragma once

// Before start-up: installs the dialog provider that KSN_TEST_DIALOGS asks for.
void KSN_InstallTestDialogs();
// At the end of start-up: arms the pixel probe when KSN_TEST_PROBE_PIXEL is set.
void KSN_InstallTestProbe();
