// Buttons: drawn like the transparent widgets (screen * (1 - a), then + texture *
// a * tint), with the sector of "angel" degrees, clockwise from twelve o'clock,
// dimmed while the button cools down and its edge lit.
// Texture v grows downwards on screen for the button quad.

uniform mat4 modelViewProj;
uniform vec4 color;
uniform sampler2D texture;
uniform float angel;

varying vec2 texCoord;
varying vec4 tint;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    texCoord = gl_MultiTexCoord0.xy;
    tint = color;
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec4 texel = texture2D(texture, texCoord);
    vec2 d = texCoord - vec2(0.5);
    float a = degrees(atan(d.x, -d.y));
    if (a < 0.0)
        a += 360.0;
    float sector = clamp(angel, 0.0, 360.0);
    float inside = sector > 0.0 && a <= sector ? 1.0 : 0.0;
    // A bright rim along the sweeping edge of the sector.
    float edge = sector > 0.0 && sector < 360.0 ? smoothstep(6.0, 0.0, abs(a - sector)) * step(0.08, length(d)) : 0.0;

    float pass = clamp(tint.a, 0.0, 1.0);
    vec3 keep = vec3(1.0 - texel.a);
    vec3 cover = texel.rgb * texel.a * tint.rgb * mix(1.0, 0.3, inside) + vec3(0.9, 0.85, 0.5) * edge * texel.a;
    gl_FragColor = vec4(mix(keep, cover, pass), texel.a);
}
#endif
