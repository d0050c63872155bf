// Keyboard and mouse callbacks: turn key presses and left-button drags into changes of the
// global state that the next frame picks up. Escape ends the process, space toggles the
// pack-buffer readback, D/d cycles fill, line and point drawing, lowercase s saves a
// screenshot, a left drag rotates the scene one degree per pixel.
// Registered with the toolkit by the window set-up:
//   glutKeyboardFunc(onKey); glutMouseFunc(onMouseButton); glutMotionFunc(onMouseMotion);
// Main thread only, between frames; the D key needs the window's context to be current.
#pragma once

// key: the character code as delivered; x, y: pointer position, ignored.
void onKey(unsigned char key, int x, int y);

// button: 0 left, 1 middle, 2 right (others possible); state: 0 pressed, 1 released;
// x, y: pointer position in window pixels, origin top-left.
void onMouseButton(int button, int state, int x, int y);

// Called while at least one button is held; rotates only while the left one is.
void onMouseMotion(int x, int y);
