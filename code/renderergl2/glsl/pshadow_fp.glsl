// pshadow: darkens by the shadow map's coverage, at most by 75 per cent.
uniform sampler2D u_ShadowMap;

uniform vec3 u_LightForward;
uniform vec3 u_LightUp;
uniform vec3 u_LightRight;
uniform vec4 u_LightOrigin;
uniform float u_LightRadius;

varying vec3 var_Position;
varying vec3 var_Normal;

void main()
{
	vec3 v = var_Position - u_LightOrigin.xyz;
	vec2 st = vec2(-dot(u_LightRight, v), dot(u_LightUp, v));

	float fade = length(st);
	bool outside = fade >= 1.0;
	fade = clamp(8.0 - 8.0 * fade, 0.0, 1.0);
	st = st * 0.5 + vec2(0.5);

	float intensity = clamp((1.0 - dot(v, v) / (u_LightRadius * u_LightRadius)) * 2.0, 0.0, 1.0);

	// behind the shadow's source, or a surface facing away from it
	bool unlit = dot(u_LightForward, v) <= 0.0 || dot(var_Normal, v) > 0.0;

	intensity *= fade;

	float part;
#if defined(USE_PCF)
	part  = texture2D(u_ShadowMap, st + vec2(-1.0 / 512.0, -1.0 / 512.0)).r != 1.0 ? 1.0 : 0.0;
	part += texture2D(u_ShadowMap, st + vec2( 1.0 / 512.0, -1.0 / 512.0)).r != 1.0 ? 1.0 : 0.0;
	part += texture2D(u_ShadowMap, st + vec2(-1.0 / 512.0,  1.0 / 512.0)).r != 1.0 ? 1.0 : 0.0;
	part += texture2D(u_ShadowMap, st + vec2( 1.0 / 512.0,  1.0 / 512.0)).r != 1.0 ? 1.0 : 0.0;
#else
	part = texture2D(u_ShadowMap, st).r != 1.0 ? 4.0 : 0.0;
#endif

#if defined(USE_DISCARD)
	if (outside || unlit || part <= 0.0)
		discard;
#else
	if (outside || unlit)
		intensity = 0.0;
#endif

	intensity *= part * 0.25;

	gl_FragColor = vec4(0.0, 0.0, 0.0, clamp(intensity, 0.0, 0.75));
}
