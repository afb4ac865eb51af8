// tonemap: exposure from the luminance levels, the filmic curve, a dither.
uniform sampler2D u_TextureMap;
uniform sampler2D u_LevelsMap;
uniform vec4 u_Color;
uniform vec2 u_AutoExposureMinMax;
uniform vec3 u_ToneMinAvgMaxLinear;

varying vec2 var_TexCoords;
varying float var_InvWhite;

vec3 FilmicTonemap(vec3 x)
{
	const float SS = 0.22;  // shoulder strength
	const float LS = 0.30;  // linear strength
	const float LA = 0.10;  // linear angle
	const float TS = 0.20;  // toe strength
	const float TAN = 0.01; // toe numerator
	const float TAD = 0.30; // toe denominator
	return ((x * (SS * x + LA * LS) + TS * TAN) / (x * (SS * x + LS) + TS * TAD)) - TAN / TAD;
}

void main()
{
	vec4 color = texture2D(u_TextureMap, var_TexCoords) * u_Color;
#if defined(USE_PBR)
	color.rgb *= color.rgb;
#endif

	// the levels are log2 luminance encoded as 0..1 for -10..10
	vec3 levels = texture2D(u_LevelsMap, var_TexCoords).rgb;
	vec3 logLevels = clamp(levels * 20.0 - 10.0, -u_AutoExposureMinMax.y, -u_AutoExposureMinMax.x);

	color.rgb = max(vec3(0.0), color.rgb * (u_ToneMinAvgMaxLinear.y * exp2(-logLevels.y)) - vec3(u_ToneMinAvgMaxLinear.x));
	color.rgb = clamp(FilmicTonemap(color.rgb) * var_InvWhite, 0.0, 1.0);
#if defined(USE_PBR)
	color.rgb = sqrt(color.rgb);
#endif

	// half a step of an 8-bit channel up or down, in a checkerboard
	color.rgb += vec3(1.0 / 510.0 * mod(gl_FragCoord.x + gl_FragCoord.y, 2.0) - 1.0 / 1020.0);

	gl_FragColor = color;
}
