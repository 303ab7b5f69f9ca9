// Per-pixel lighting of an untextured surface painted in "color" (or, with
// onColor = 1, in the vertex colour).

uniform mat4 modelViewProj;
uniform vec4 color;
uniform float onColor;

uniform vec3 globalAmbient;
uniform vec3 lightColor;
uniform vec3 lightPosition;
uniform vec3 eyePosition;
uniform vec3 Ke;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform float shininess;

varying vec3 objectPosition;
varying vec3 objectNormal;
varying vec4 paint;

#ifdef VERTEX_PROGRAM
void main_vertex()
{
    gl_Position = modelViewProj * gl_Vertex;
    objectPosition = gl_Vertex.xyz;
    objectNormal = gl_Normal;
    paint = mix(color, gl_Color, clamp(onColor, 0.0, 1.0));
}
#endif

#ifdef FRAGMENT_PROGRAM
void main_fragment()
{
    vec3 N = normalize(objectNormal);
    vec3 L = normalize(lightPosition - objectPosition);
    vec3 V = normalize(eyePosition - objectPosition);
    vec3 H = normalize(L + V);

    float diffuseLight = max(dot(N, L), 0.0);
    float specularLight = diffuseLight > 0.0 ? pow(max(dot(N, H), 0.0), max(shininess, 1.0)) : 0.0;
    float sky = 0.75 + 0.25 * N.z;

    vec3 lit = Ke + Ka * globalAmbient * sky * 2.0 + Kd * lightColor * diffuseLight;
    vec3 highlight = Ks * lightColor * specularLight;
    gl_FragColor = vec4(paint.rgb * lit + highlight, paint.a);
}
#endif
