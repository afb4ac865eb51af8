// calclevels4x: (minimum, average, maximum) of the encoded log luminance;
// the first pass encodes one texel, later passes reduce 4x4 texels.
uniform sampler2D u_TextureMap;
uniform vec2 u_InvTexRes;

varying vec2 var_Tex1;

const vec3 LUMINANCE_VECTOR = vec3(0.2125, 0.7154, 0.0721);

vec3 GetValues(vec2 offset, vec3 current)
{
	vec3 v = texture2D(u_TextureMap, var_Tex1 + u_InvTexRes * offset).rgb;

#if defined(FIRST_PASS)
#if defined(USE_PBR)
	v *= v;
#endif
	float lum = max(dot(LUMINANCE_VECTOR, v), 0.000001);
	// log2 of 2^-10 .. 2^10 into 0 .. 1
	v = vec3(clamp(log2(lum), -10.0, 10.0) * 0.05 + 0.5);
#endif

	return vec3(min(current.x, v.x), current.y + v.y, max(current.z, v.z));
}

void main()
{
	vec3 current = vec3(1.0, 0.0, 0.0);

#if defined(FIRST_PASS)
	current = GetValues(vec2(0.0), current);
#else
	for (int j = 0; j < 4; j++)
		for (int i = 0; i < 4; i++)
			current = GetValues(vec2(float(i) - 1.5, float(j) - 1.5), current);
	current.y *= 0.0625;
#endif

	gl_FragColor = vec4(current, 1.0);
}
