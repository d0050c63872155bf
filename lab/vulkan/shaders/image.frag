#version 450
// The stamped image: in the stamp columns the number's bits, white a set bit and black a clear
// one; elsewhere a pattern that differs from row to row and column to column. Every value is a
// whole number over 255, so every device stores the same bytes.
layout(push_constant) uniform Stamp {
    int number;
    int columns;
} stamp;
layout(location = 0) out vec4 colour;

void main() {
    const ivec2 p = ivec2(gl_FragCoord.xy);
    if (p.x < stamp.columns) {
        const float grey = ((stamp.number >> p.x) & 1) != 0 ? 1.0 : 0.0;
        colour = vec4(grey, grey, grey, 1.0);
    } else {
        colour = vec4(float(p.x & 255), float((p.y * 3) & 255), float((p.x ^ p.y) & 255), 255.0) /
                 255.0;
    }
}
