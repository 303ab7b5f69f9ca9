// The pass over the copied frame while the camera rushes: every pixel is
// smeared along the line towards the centre of the screen, the further out the
// more, by the strength s (0: sharp).

uniform mat4 modelViewProj;
uniform sampler2D texture;
uniform float s;

varying vec2 texCoord;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    texCoord = gl_MultiTexCoord0.xy;
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec2 toCenter = vec2(0.5) - texCoord;
    float strength = clamp(s, 0.0, 0.5);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    // Eight lookups: enough for a smooth streak, few enough for software rendering.
    for (int i = 0; i < 8; ++i) {
        float t = float(i) / 7.0;
        float w = 1.0 - 0.5 * t;
        sum += texture2D(texture, clamp(texCoord + toCenter * strength * t, 0.0, 1.0)).rgb * w;
        weight += w;
    }
    gl_FragColor = vec4(sum / weight, 1.0);
}
#endif
