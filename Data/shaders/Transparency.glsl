// Widgets drawn over the scene in two passes:
// first with colour alpha 0 while the screen is multiplied by the output, then
// with the tint (alpha 1) while the output is added. The texture's alpha says how
// much of it covers the screen:
//   pass 1: screen * (1 - a)      pass 2: + texture * a * tint
// which together blend the tinted texture over the screen.

uniform mat4 modelViewProj;
uniform vec4 color;
uniform sampler2D texture;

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
    float pass = clamp(tint.a, 0.0, 1.0);
    vec3 keep = vec3(1.0 - texel.a);
    vec3 cover = texel.rgb * texel.a * tint.rgb;
    gl_FragColor = vec4(mix(keep, cover, pass), texel.a);
}
#endif
