// bokeh: the average of 16 texels on a ring of one (scaled) texel, tinted.
uniform sampler2D u_TextureMap;
uniform vec4 u_Color;
uniform vec2 u_InvTexRes;

varying vec2 var_Tex1;

void main()
{
	const float c0 = 1.0;
	const float c1 = 0.9238795325;
	const float c2 = 0.7071067812;
	const float c3 = 0.3826834324;
	const float c4 = 0.0;

	vec2 tc = var_Tex1;
	vec2 r = u_InvTexRes;
	vec4 sum = vec4(0.0);
	// every 22.5 degrees, counter-clockwise from +s
	sum += texture2D(u_TextureMap, tc + r * vec2( c0,  c4));
	sum += texture2D(u_TextureMap, tc + r * vec2( c1,  c3));
	sum += texture2D(u_TextureMap, tc + r * vec2( c2,  c2));
	sum += texture2D(u_TextureMap, tc + r * vec2( c3,  c1));
	sum += texture2D(u_TextureMap, tc + r * vec2( c4,  c0));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c3,  c1));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c2,  c2));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c1,  c3));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c0,  c4));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c1, -c3));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c2, -c2));
	sum += texture2D(u_TextureMap, tc + r * vec2(-c3, -c1));
	sum += texture2D(u_TextureMap, tc + r * vec2( c4, -c0));
	sum += texture2D(u_TextureMap, tc + r * vec2( c3, -c1));
	sum += texture2D(u_TextureMap, tc + r * vec2( c2, -c2));
	sum += texture2D(u_TextureMap, tc + r * vec2( c1, -c3));

	gl_FragColor = sum * 0.0625 * u_Color;
}
