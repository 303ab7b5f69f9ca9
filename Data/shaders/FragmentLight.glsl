// Per-pixel lighting of a textured surface. Lighting is done in object space:
// the eye and light positions arrive already transformed into it.
// A light position with w = 0 is a direction.

uniform mat4 modelViewProj;
uniform vec4 color;

uniform vec3 globalAmbient;
uniform vec3 lightColor;
uniform vec4 lightPosition;
uniform vec4 eyePosition;
uniform vec3 Ke;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform float shininess;
uniform sampler2D texture;

varying vec3 objectPosition;
varying vec3 objectNormal;
varying vec2 texCoord;
varying vec4 tint;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    objectPosition = gl_Vertex.xyz;
    objectNormal = gl_Normal;
    texCoord = gl_MultiTexCoord0.xy;
    tint = color;
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec3 N = normalize(objectNormal);
    vec3 L = normalize(lightPosition.xyz - objectPosition * lightPosition.w);
    vec3 V = normalize(eyePosition.xyz - objectPosition);
    vec3 H = normalize(L + V);

    float diffuseLight = max(dot(N, L), 0.0);
    float specularLight = diffuseLight > 0.0 ? pow(max(dot(N, H), 0.0), max(shininess, 1.0)) : 0.0;
    // A little light from the sky keeps faces turned away from the lamp readable.
    float sky = 0.75 + 0.25 * N.z;

    vec4 texel = texture2D(texture, texCoord);
    vec3 lit = Ke + Ka * globalAmbient * sky * 2.0 + Kd * lightColor * diffuseLight;
    vec3 highlight = Ks * lightColor * specularLight;
    gl_FragColor = vec4(texel.rgb * tint.rgb * lit + highlight, texel.a * tint.a);
}
#endif
