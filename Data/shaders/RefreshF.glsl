// A lit surface whose old texture gives way to the new one inside a circle of
// radius R around "center" (object space), with a glowing rim where the two
// meet; onColor sets the strength of the rim.

uniform vec3 globalAmbient;
uniform vec3 lightColor;
uniform vec3 lightPosition;
uniform vec3 eyePosition;
uniform vec3 Ke;
uniform vec3 Ka;
uniform vec3 Kd;
uniform vec3 Ks;
uniform sampler2D textureOld;
uniform sampler2D textureNew;
uniform float R;
uniform vec3 center;
uniform float shininess;
uniform float onColor;

varying vec3 objectPosition;
varying vec3 objectNormal;
varying vec2 texCoord;

void main()
{
    vec3 N = normalize(objectNormal);
    vec3 L = normalize(lightPosition - objectPosition);
    vec3 V = normalize(eyePosition - objectPosition);
    vec3 H = normalize(L + V);
    float diffuseLight = max(dot(N, L), 0.0);
    float specularLight = diffuseLight > 0.0 ? pow(max(dot(N, H), 0.0), max(shininess, 1.0)) : 0.0;

    float d = distance(objectPosition, center);
    float soft = max(R * 0.08, 0.001);
    float fresh = 1.0 - smoothstep(R - soft, R, d);
    vec4 texel = mix(texture2D(textureOld, texCoord), texture2D(textureNew, texCoord), fresh);
    float rim = (1.0 - smoothstep(0.0, soft, abs(d - R))) * clamp(onColor, 0.0, 1.0);

    vec3 lit = Ke + Ka * globalAmbient + Kd * lightColor * diffuseLight;
    vec3 highlight = Ks * lightColor * specularLight;
    gl_FragColor = vec4(texel.rgb * lit + highlight + rim * vec3(0.6, 0.85, 1.0), texel.a);
}
